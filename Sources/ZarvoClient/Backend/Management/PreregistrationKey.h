#pragma once

#include <QString>

namespace zarvo::PreregistrationKey {

// The key sent as "auth-token" with an enrolment: the setting "management.preregistrationApiKey" when set, else
// "preregistration_key" of the machine's settings file, else the value this build was configured with
// (ZARVO_PREREGISTRATION_API_KEY). A secret: never log it.
QString value();

} // namespace zarvo::PreregistrationKey
