#include "predict/predictor.h"

namespace torivane {}  // namespace torivane
