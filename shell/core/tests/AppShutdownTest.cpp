#include "AppTestSupport.h"
