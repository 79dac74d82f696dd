#include "SessionUi.h"

namespace qfui
{

SessionUi sessionUi;

} // namespace qfui
