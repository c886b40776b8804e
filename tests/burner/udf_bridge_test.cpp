#include "burner/udf_bridge.h"
