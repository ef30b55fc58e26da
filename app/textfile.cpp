#include "app/textfile.h"

namespace torivane {}  // namespace torivane
