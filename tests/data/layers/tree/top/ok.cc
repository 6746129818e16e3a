#include "mid/b.h"
#include "base/c.h"
#include "corvalin.h"
