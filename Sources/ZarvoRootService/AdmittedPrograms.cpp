/*
 * Copies the shipped identifiers, adding the test programs' one only when
 * ZARVO_ADMITS_TEST_PROGRAMS is defined.
 */
#include "ZarvoRootService/AdmittedPrograms.h"

namespace zarvo::AdmittedPrograms {

QSet<QString> admitting(const QSet<QString>& shipped)
{
    QSet<QString> identifiers = shipped;
#ifdef ZARVO_ADMITS_TEST_PROGRAMS
    identifiers.insert(QLatin1String(testProgram));
#endif
    return identifiers;
}

} // namespace zarvo::AdmittedPrograms
