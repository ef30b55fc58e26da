#include "store/store_files.h"

namespace torivane {}  // namespace torivane
