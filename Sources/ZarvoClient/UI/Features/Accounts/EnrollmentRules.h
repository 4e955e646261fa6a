#pragma once

#include <QString>

namespace zarvo::EnrollmentRules {

// What the enrolment form holds when "Register" is considered.
struct FormInput
{
    QString email;
    QString companyName;
    QString enrollmentToken;
    bool isSubmitting = false;
    bool libOQSAvailable = true;
};

// The three values as they go to the server.
struct Submission
{
    QString email;
    QString enrollmentToken;
    QString companyName;

    bool operator==(const Submission&) const = default;
};

// The text without horizontal white space (spaces, tabs, other space separators) at either end; line breaks stay.
QString trimBlanks(const QString& text);

// Not while a request runs or without the post-quantum library; the e-mail needs an "@" (nothing more is checked
// here, the server decides), the company and the token something besides blanks.
bool canSubmit(const FormInput& input);

// The e-mail and the token trimmed of surrounding blanks, since a pasted trailing blank would make the server
// refuse the token; the company as typed, which the enrolment turns into the server's address itself.
Submission submission(const FormInput& input);

} // namespace zarvo::EnrollmentRules
