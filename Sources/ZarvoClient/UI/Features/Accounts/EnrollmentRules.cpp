#include "ZarvoClient/UI/Features/Accounts/EnrollmentRules.h"

namespace zarvo::EnrollmentRules {

namespace {

bool isBlank(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

} // namespace

QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

bool canSubmit(const FormInput& input)
{
    return !input.isSubmitting && input.libOQSAvailable && input.email.contains(QLatin1Char('@'))
        && !trimBlanks(input.companyName).isEmpty() && !trimBlanks(input.enrollmentToken).isEmpty();
}

Submission submission(const FormInput& input)
{
    return { trimBlanks(input.email), trimBlanks(input.enrollmentToken), input.companyName };
}

} // namespace zarvo::EnrollmentRules
