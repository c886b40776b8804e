#include "burner/session_import.h"
