// A host source that names a window header. It must never build: the host's include path holds
// no window headers, and its library may not depend on the windows' one.
#include "zorvik/gui/theme.hpp"
