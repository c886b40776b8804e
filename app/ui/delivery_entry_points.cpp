// Where the commands that take photos out of the program (archive, e-mail,
// burn, slideshow, print) enter their own code. Those not filled in here
// tell the user they are not available.
#include "app/ui/main_commands.h"

namespace pictova::app::ui {

TDeliveryCommands StandardDeliveryCommands() { return {}; }

}  // namespace pictova::app::ui
