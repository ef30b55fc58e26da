#include "app/record.h"

namespace torivane {}  // namespace torivane
