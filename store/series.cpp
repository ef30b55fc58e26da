#include "store/series.h"

namespace torivane {}  // namespace torivane
