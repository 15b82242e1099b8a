// The control service's server calls as this computer makes them: enrolment, ad-hoc
// registration and adding it to an account, against the server the command names.
#pragma once

#include <memory>

#include "zorvik/host/control/enrolment.hpp"
#include "zorvik/host/enroll/enroll.hpp"

namespace zorvik::enroll {

std::shared_ptr<host::control::Enrolment> server_enrolment(Options options = default_options());

}  // namespace zorvik::enroll
