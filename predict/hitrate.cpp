#include "predict/hitrate.h"

namespace torivane {}  // namespace torivane
