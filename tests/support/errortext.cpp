/*
 * Pulls the location part out of the first text an error holder collected, for test checks.
 */
#include "support/errortext.h"

#include "util/errorholder.h"

namespace vorlix::test {

std::string FirstLocation(CErrorHolder &errors) {
  QString t = errors.GetError();
  const int at = t.indexOf(QStringLiteral(") in "));
  if (at < 0) return t.toStdString();
  // Skipping ") " keeps "in <location>."; chop then drops the final period.
  t = t.mid(at + 2);
  t.chop(1);
  return t.toStdString();
}

}  // namespace vorlix::test
