#include "store/coding.h"
