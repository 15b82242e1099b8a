#include "zk/base/spawn.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "zk/base/log.hpp"
#include "zk/base/utf8.hpp"

namespace zk::base {

namespace {

// An exception's text may carry what a peer sent.
constexpr std::size_t kMostExceptionChars = 300;

}  // namespace

std::string exception_text(const std::exception_ptr& failure) {
  std::string text;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "an exception of an unknown kind";
  }
  return cut_utf8_chars(utf8_lossy(text), kMostExceptionChars);
}

bool log_task_failure(std::string_view target, std::string_view what,
                      const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    // Cancelled, not failed.
    if (e.code() == boost::asio::error::operation_aborted) return false;
  } catch (...) {
  }
  log::error(target, "{} failed: {}", what, exception_text(failure));
  return true;
}

}  // namespace zk::base
