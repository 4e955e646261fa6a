/*
 * Cuts text by walking its grapheme boundaries and keeping the last one reached within the limit.
 */
#include "ZarvoVaultFormat/VaultText.h"

#include <QTextBoundaryFinder>

namespace zarvo {

QString firstCharacters(const QString& text, qsizetype limit)
{
    // Each cluster takes at least one UTF-16 unit, so text this short cannot exceed the limit.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype count = 0; count < limit; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace zarvo
