#include "top/ok.h"
