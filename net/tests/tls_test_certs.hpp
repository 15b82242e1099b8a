// The tests' self-signed certificates, shared with the other libraries' tests.
#pragma once

#include "zk/testsupport/test_certificate.hpp"

namespace zk::net::testing {
using testsupport::command_output;
using testsupport::make_test_certificate;
using testsupport::TestCertificate;
}  // namespace zk::net::testing
