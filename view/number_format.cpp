#include "view/number_format.h"

namespace torivane {}  // namespace torivane
