/* kPi and kEpsilon: single-precision values, read-only through cvar. */
%{
#include "zenv/core/constants.h"
%}
namespace zenv {
extern const float kPi;
extern const float kEpsilon;
}
