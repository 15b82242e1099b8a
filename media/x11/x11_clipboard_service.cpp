#include "x11_clipboard_service.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "clipboard_text.hpp"
#include "x11_connection.hpp"
#include "zk/base/thread_name.hpp"

namespace zk::media::x11 {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// Larger answers go out in pieces (INCR), as X servers limit the size of one request.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Nothing we read from another program may grow beyond this.
constexpr std::size_t kMaxIncomingBytes = 128 * 1024 * 1024;
// A reader that stops taking pieces of our answer is given up after this long.
constexpr auto kSendIdleLimit = std::chrono::seconds(10);

struct Atoms {
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t timestamp = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t text_plain = XCB_NONE;
  xcb_atom_t text = XCB_NONE;
  xcb_atom_t text_html = XCB_NONE;
  xcb_atom_t image_png = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  xcb_atom_t multiple = XCB_NONE;
  xcb_atom_t property = XCB_NONE;  // where other programs put what we read
};

Result<Atoms> intern_atoms(xcb_connection_t* c) {
  const std::pair<xcb_atom_t Atoms::*, std::string_view> names[] = {
      {&Atoms::clipboard, "CLIPBOARD"},
      {&Atoms::targets, "TARGETS"},
      {&Atoms::timestamp, "TIMESTAMP"},
      {&Atoms::utf8_string, "UTF8_STRING"},
      {&Atoms::text_plain, "text/plain;charset=utf-8"},
      {&Atoms::text, "TEXT"},
      {&Atoms::text_html, "text/html"},
      {&Atoms::image_png, "image/png"},
      {&Atoms::incr, "INCR"},
      {&Atoms::multiple, "MULTIPLE"},
      {&Atoms::property, "ZORVIK_CLIPBOARD"},
  };
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& [member, name] : names)
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  Atoms atoms;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    auto reply = wait_reply(c, xcb_intern_atom_reply, cookies[i], "InternAtom");
    if (!reply) return fail(std::move(reply.error()));
    atoms.*(names[i].first) = (*reply)->atom;
  }
  return atoms;
}

// What the program holds on the clipboard, shared with transfers still under way.
struct Held {
  SharedBytes text;  // UTF-8
  SharedBytes html;
  SharedBytes png;
};

SharedBytes shared(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return std::make_shared<const Bytes>(s->begin(), s->end());
}

struct ReadRequest {
  Form form;
  std::promise<Result<FormData>> done;
};
struct OwnRequest {
  OwnedContent content;
  std::promise<Status> done;
};
struct ChangesRequest {
  std::promise<std::uint32_t> done;
};
using Request = std::variant<ReadRequest, OwnRequest, ChangesRequest>;

// A read in progress: waiting for the holder's answer, or for the pieces of an INCR answer.
struct ActiveRead {
  ReadRequest request;
  std::vector<xcb_atom_t> targets;  // the form's, in order of preference
  std::size_t index = 0;
  bool listing = true;  // first asking which targets the holder offers
  bool incremental = false;
  Bytes data;
  Clock::time_point deadline;  // of the holder's next answer or piece
  Clock::time_point ends;      // of the whole read, however many pieces
};

// An answer going out in pieces to one requestor.
struct Outgoing {
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t type;
  SharedBytes data;
  std::size_t offset = 0;
  Clock::time_point last;
};

std::string_view form_name(Form form) {
  switch (form) {
    case Form::kText:
      return "text";
    case Form::kHtml:
      return "formatted text";
    case Form::kPicture:
      return "picture";
  }
  return "?";
}

Error service_gone() {
  return Error::from_text("the clipboard's connection to the X server is closed");
}

class Service final : public ClipboardService {
 public:
  static Result<std::shared_ptr<Service>> start(const char* display, ReadLimits limits);

  ~Service() override {
    if (wake_ >= 0) ::close(wake_);
  }

  Result<FormData> read(Form form) override {
    std::promise<Result<FormData>> done;
    auto answer = done.get_future();
    if (!post(ReadRequest{form, std::move(done)})) return fail(service_gone());
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fail(service_gone());
    }
  }

  Status own(OwnedContent content) override {
    std::promise<Status> done;
    auto answer = done.get_future();
    if (!post(OwnRequest{std::move(content), std::move(done)})) return fail(service_gone());
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fail(service_gone());
    }
  }

  std::uint32_t changes() override {
    // Answered beside a read under way, not behind it.
    std::promise<std::uint32_t> done;
    auto answer = done.get_future();
    if (!post(ChangesRequest{std::move(done)})) return last_changes_.load();
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return last_changes_.load();
    }
  }

  bool alive() const {
    std::lock_guard lock(mutex_);
    return !ended_;
  }

 private:
  Service(Connection connection, Atoms atoms, xcb_window_t window, std::uint8_t xfixes_event,
          int wake, ReadLimits limits)
      : x_(std::move(connection)),
        atoms_(atoms),
        window_(window),
        xfixes_event_(xfixes_event),
        wake_(wake),
        limits_(limits) {}

  bool post(Request request) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      incoming_.push_back(std::move(request));
    }
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // The counter cannot overflow in practice; the thread still sees the queue on its next turn.
    }
    return true;
  }

  xcb_connection_t* c() const { return x_.get(); }

  void run();
  std::size_t handle_events();
  void handle_event(const xcb_generic_event_t& event);
  void start_requests();
  void start(Request& request);
  void count_changes(ChangesRequest& request);
  void start_read(ReadRequest request);
  void ask_for_target();
  xcb_atom_t asked_target() const;
  void take_offered_targets(const Bytes& list);
  void finish_read(Result<FormData> result);
  void on_selection_notify(const xcb_selection_notify_event_t& event);
  void on_incremental_piece();
  void on_selection_request(const xcb_selection_request_event_t& event);
  bool answer(const xcb_selection_request_event_t& event, xcb_atom_t property);
  void send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, SharedBytes data);
  void on_property_deleted(xcb_window_t window, xcb_atom_t atom);
  void check_deadlines();
  int poll_timeout_ms() const;
  void end();

  // The property's type and bytes, read in parts when large; the property is then deleted.
  Result<std::pair<xcb_atom_t, Bytes>> take_property();
  Result<xcb_window_t> selection_owner();

  Connection x_;
  Atoms atoms_;
  xcb_window_t window_;
  std::uint8_t xfixes_event_;
  int wake_;
  ReadLimits limits_;

  mutable std::mutex mutex_;
  std::deque<Request> incoming_;
  bool ended_ = false;

  // Thread state.
  std::deque<Request> queue_;
  std::optional<ActiveRead> active_;
  std::optional<Held> held_;
  xcb_timestamp_t held_since_ = XCB_CURRENT_TIME;
  std::vector<Outgoing> outgoing_;
  std::uint32_t changes_ = 0;
  std::atomic<std::uint32_t> last_changes_{0};
};

Result<std::shared_ptr<Service>> Service::start(const char* display, ReadLimits limits) {
  auto connection = Connection::connect(display);
  if (!connection) return fail(std::move(connection.error()));
  xcb_connection_t* c = connection->get();
  if (!connection->has_extension(&xcb_xfixes_id))
    return fail(Error::from_text("the X server has no XFIXES extension"));
  auto version = wait_reply(c, xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c, 5, 0),
                            "XFixesQueryVersion");
  if (!version) return fail(std::move(version.error()));
  const std::uint8_t xfixes_event = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;

  auto atoms = intern_atoms(c);
  if (!atoms) return fail(std::move(atoms.error()));

  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  auto created = check_request(
      c,
      xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, window, connection->root(), -1, -1, 1, 1,
                                0, XCB_WINDOW_CLASS_INPUT_OUTPUT, connection->screen().root_visual,
                                XCB_CW_EVENT_MASK, &mask),
      "CreateWindow");
  if (!created) return fail(std::move(created.error()));
  auto selected = check_request(c,
                                xcb_xfixes_select_selection_input_checked(
                                    c, window, atoms->clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE),
                                "XFixesSelectSelectionInput");
  if (!selected) return fail(std::move(selected.error()));

  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(os_error(errno).context("make the clipboard's wake-up"));
  std::shared_ptr<Service> service(
      new Service(std::move(*connection), *atoms, window, xfixes_event, wake, limits));
  try {
    // Never joined: it serves the clipboard for the life of the process.
    base::spawn_named("zorvik-x11-clipboard", [service] { service->run(); }).detach();
  } catch (const std::system_error& e) {
    return fail(os_error(e.code().value()).context("start the clipboard thread"));
  }
  return service;
}

void Service::run() {
  while (true) {
    while (handle_events() > 0) {
    }
    {
      std::lock_guard lock(mutex_);
      while (!incoming_.empty()) {
        queue_.push_back(std::move(incoming_.front()));
        incoming_.pop_front();
      }
    }
    start_requests();
    while (handle_events() > 0) {
    }
    check_deadlines();
    start_requests();
    xcb_flush(c());
    if (xcb_connection_has_error(c()) != 0) {
      end();
      return;
    }
    // Events that arrived while we flushed are handled before sleeping.
    if (handle_events() > 0) continue;
    {
      std::lock_guard lock(mutex_);
      if (!incoming_.empty()) continue;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c()), POLLIN, 0}, {wake_, POLLIN, 0}};
    ::poll(fds, 2, poll_timeout_ms());
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      if (::read(wake_, &count, sizeof count) < 0) {
        // EAGAIN: already drained.
      }
    }
  }
}

void Service::end() {
  std::deque<Request> left;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    left.swap(incoming_);
  }
  for (auto& r : queue_)
    left.push_back(std::move(r));
  queue_.clear();
  if (active_) finish_read(fail(service_gone()));
  for (auto& r : left) {
    std::visit(
        [](auto& request) {
          using T = std::decay_t<decltype(request)>;
          if constexpr (std::is_same_v<T, ChangesRequest>) {
            request.done.set_value(0);
          } else {
            request.done.set_value(fail(service_gone()));
          }
        },
        r);
  }
}

std::size_t Service::handle_events() {
  std::size_t handled = 0;
  while (xcb_generic_event_t* raw = xcb_poll_for_event(c())) {
    Reply<xcb_generic_event_t> event(raw);
    handle_event(*event);
    ++handled;
  }
  return handled;
}

void Service::handle_event(const xcb_generic_event_t& event) {
  const std::uint8_t type = event.response_type & 0x7f;
  if (type == XCB_SELECTION_REQUEST) {
    on_selection_request(reinterpret_cast<const xcb_selection_request_event_t&>(event));
  } else if (type == XCB_SELECTION_CLEAR) {
    const auto& e = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
    if (e.selection == atoms_.clipboard) held_.reset();
  } else if (type == XCB_SELECTION_NOTIFY) {
    on_selection_notify(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
  } else if (type == XCB_PROPERTY_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (e.window == window_ && e.atom == atoms_.property && e.state == XCB_PROPERTY_NEW_VALUE) {
      if (active_ && active_->incremental) on_incremental_piece();
    } else if (e.state == XCB_PROPERTY_DELETE) {
      on_property_deleted(e.window, e.atom);
    }
  } else if (type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (e.selection != atoms_.clipboard) return;
    if (e.owner == window_) {
      held_since_ = e.selection_timestamp;
    } else {
      // Another program (or nobody) holds the clipboard now.
      ++changes_;
      last_changes_ = changes_;
    }
  }
  // X errors (type 0) come from requests to windows that went away while we answered them; the
  // transfer concerned ends by its time limit.
}

void Service::start_requests() {
  if (active_) {
    for (auto& request : queue_) {
      if (auto* changes = std::get_if<ChangesRequest>(&request)) count_changes(*changes);
    }
    std::erase_if(queue_,
                  [](const Request& r) { return std::holds_alternative<ChangesRequest>(r); });
  }
  while (!active_ && !queue_.empty()) {
    Request request = std::move(queue_.front());
    queue_.pop_front();
    start(request);
  }
}

Result<xcb_window_t> Service::selection_owner() {
  auto reply = wait_reply(c(), xcb_get_selection_owner_reply,
                          xcb_get_selection_owner(c(), atoms_.clipboard), "GetSelectionOwner");
  if (!reply) return fail(std::move(reply.error()));
  return (*reply)->owner;
}

void Service::start(Request& request) {
  if (auto* read = std::get_if<ReadRequest>(&request)) {
    start_read(std::move(*read));
  } else if (auto* own = std::get_if<OwnRequest>(&request)) {
    held_ = Held{
        shared(own->content.text), shared(own->content.html),
        own->content.png ? std::make_shared<const Bytes>(std::move(*own->content.png)) : nullptr};
    xcb_set_selection_owner(c(), window_, atoms_.clipboard, XCB_CURRENT_TIME);
    auto owner = selection_owner();
    if (!owner) {
      held_.reset();
      own->done.set_value(fail(std::move(owner.error())));
    } else if (*owner != window_) {
      held_.reset();
      own->done.set_value(fail(Error::from_text("another program kept the clipboard")));
    } else {
      own->done.set_value({});
    }
  } else if (auto* changes = std::get_if<ChangesRequest>(&request)) {
    count_changes(*changes);
  }
}

void Service::count_changes(ChangesRequest& request) {
  // The reply comes after every event the server sent before it.
  auto sync = wait_reply(c(), xcb_get_input_focus_reply, xcb_get_input_focus(c()), "GetInputFocus");
  while (handle_events() > 0) {
  }
  (void)sync;
  request.done.set_value(changes_);
}

void Service::start_read(ReadRequest request) {
  auto owner = selection_owner();
  if (!owner) {
    request.done.set_value(fail(std::move(owner.error())));
    return;
  }
  // Events that came before the owner's answer (a SelectionClear, say) count first.
  while (handle_events() > 0) {
  }
  if (*owner == window_ && held_) {
    const auto answer = [&](const SharedBytes& bytes, std::string_view target) {
      if (!bytes)
        return Result<FormData>(
            fail(Error::format("the clipboard holds no {}", form_name(request.form))));
      return Result<FormData>(FormData{std::string(target), *bytes});
    };
    switch (request.form) {
      case Form::kText:
        request.done.set_value(answer(held_->text, "UTF8_STRING"));
        break;
      case Form::kHtml:
        request.done.set_value(answer(held_->html, "text/html"));
        break;
      case Form::kPicture:
        request.done.set_value(answer(held_->png, "image/png"));
        break;
    }
    return;
  }
  if (*owner == XCB_NONE) {
    request.done.set_value(fail(Error::from_text("the clipboard is empty")));
    return;
  }
  ActiveRead read{std::move(request), {}, 0, true, false, {}, {}, Clock::now() + limits_.whole};
  switch (read.request.form) {
    case Form::kText:
      read.targets = {atoms_.utf8_string, atoms_.text_plain, XCB_ATOM_STRING};
      break;
    case Form::kHtml:
      read.targets = {atoms_.text_html};
      break;
    case Form::kPicture:
      read.targets = {atoms_.image_png};
      break;
  }
  active_.emplace(std::move(read));
  ask_for_target();
}

xcb_atom_t Service::asked_target() const {
  return active_->listing ? atoms_.targets : active_->targets[active_->index];
}

void Service::ask_for_target() {
  xcb_delete_property(c(), window_, atoms_.property);
  xcb_convert_selection(c(), window_, atoms_.clipboard, asked_target(), atoms_.property,
                        XCB_CURRENT_TIME);
  active_->deadline = Clock::now() + limits_.silence;
}

void Service::take_offered_targets(const Bytes& list) {
  // Only what the holder lists: some holders answer every target with the same bytes.
  std::vector<xcb_atom_t> offered(list.size() / sizeof(xcb_atom_t));
  std::memcpy(offered.data(), list.data(), offered.size() * sizeof(xcb_atom_t));
  std::erase_if(active_->targets, [&](xcb_atom_t t) {
    return std::find(offered.begin(), offered.end(), t) == offered.end();
  });
}

void Service::finish_read(Result<FormData> result) {
  ActiveRead read = std::move(*active_);
  active_.reset();
  read.request.done.set_value(std::move(result));
}

std::string target_name(const Atoms& atoms, xcb_atom_t target) {
  if (target == atoms.utf8_string) return "UTF8_STRING";
  if (target == atoms.text_plain) return "text/plain;charset=utf-8";
  if (target == XCB_ATOM_STRING) return "STRING";
  if (target == atoms.text_html) return "text/html";
  if (target == atoms.image_png) return "image/png";
  return "?";
}

void Service::on_selection_notify(const xcb_selection_notify_event_t& event) {
  if (!active_ || active_->incremental || event.requestor != window_ ||
      event.selection != atoms_.clipboard || event.target != asked_target())
    return;  // an answer to an earlier, abandoned request
  const auto none_left = [&] {
    finish_read(fail(Error::format("the clipboard holds no {}", form_name(active_->request.form))));
  };
  if (active_->listing) {
    // A holder that cannot list its targets is asked for each of ours in turn.
    active_->listing = false;
    if (event.property != XCB_NONE) {
      auto list = take_property();
      if (list && list->first == XCB_ATOM_ATOM) take_offered_targets(list->second);
    }
    if (active_->targets.empty()) return none_left();
    ask_for_target();
    return;
  }
  if (event.property == XCB_NONE) {
    if (++active_->index < active_->targets.size()) {
      ask_for_target();
    } else {
      none_left();
    }
    return;
  }
  auto taken = take_property();
  if (!taken) {
    finish_read(fail(std::move(taken.error())));
    return;
  }
  if (taken->first == atoms_.incr) {
    // Deleting the property (done) asks for the first piece.
    active_->incremental = true;
    active_->deadline = Clock::now() + limits_.silence;
    return;
  }
  finish_read(
      FormData{target_name(atoms_, active_->targets[active_->index]), std::move(taken->second)});
}

void Service::on_incremental_piece() {
  auto taken = take_property();
  if (!taken) {
    finish_read(fail(std::move(taken.error())));
    return;
  }
  if (taken->second.empty()) {
    finish_read(
        FormData{target_name(atoms_, active_->targets[active_->index]), std::move(active_->data)});
    return;
  }
  if (active_->data.size() + taken->second.size() > kMaxIncomingBytes) {
    finish_read(fail(Error::from_text("the clipboard content is too large")));
    return;
  }
  active_->data.insert(active_->data.end(), taken->second.begin(), taken->second.end());
  active_->deadline = Clock::now() + limits_.silence;
}

Result<std::pair<xcb_atom_t, Bytes>> Service::take_property() {
  Bytes bytes;
  xcb_atom_t type = XCB_NONE;
  std::uint32_t offset = 0;  // in 32-bit units
  while (true) {
    auto reply = wait_reply(c(), xcb_get_property_reply,
                            xcb_get_property(c(), 0, window_, atoms_.property,
                                             XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20),
                            "GetProperty");
    if (!reply) return fail(std::move(reply.error()));
    type = (*reply)->type;
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply->get()));
    if (bytes.size() + length > kMaxIncomingBytes)
      return fail(Error::from_text("the clipboard content is too large"));
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply->get()));
    bytes.insert(bytes.end(), value, value + length);
    if ((*reply)->bytes_after == 0 || length == 0) break;
    offset += static_cast<std::uint32_t>(length / 4);
  }
  xcb_delete_property(c(), window_, atoms_.property);
  if (type == XCB_NONE) return fail(Error::from_text("the clipboard's holder gave nothing"));
  return std::pair{type, std::move(bytes)};
}

void Service::on_selection_request(const xcb_selection_request_event_t& event) {
  // Obsolete requestors name no property: the target stands for it.
  const xcb_atom_t property = event.property == XCB_NONE ? event.target : event.property;
  const bool answered = event.selection == atoms_.clipboard && held_ && answer(event, property);
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = event.time;
  notify.requestor = event.requestor;
  notify.selection = event.selection;
  notify.target = event.target;
  notify.property = answered ? property : XCB_NONE;
  xcb_send_event(c(), 0, event.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
}

bool Service::answer(const xcb_selection_request_event_t& event, xcb_atom_t property) {
  const xcb_atom_t target = event.target;
  if (target == atoms_.targets) {
    std::vector<xcb_atom_t> list = {atoms_.targets, atoms_.timestamp};
    if (held_->text)
      list.insert(list.end(),
                  {atoms_.utf8_string, atoms_.text_plain, XCB_ATOM_STRING, atoms_.text});
    if (held_->html) list.push_back(atoms_.text_html);
    if (held_->png) list.push_back(atoms_.image_png);
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, event.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
    return true;
  }
  if (target == atoms_.timestamp) {
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, event.requestor, property, XCB_ATOM_INTEGER, 32,
                        1, &held_since_);
    return true;
  }
  if (held_->text &&
      (target == atoms_.utf8_string || target == atoms_.text_plain || target == atoms_.text)) {
    send(event.requestor, property, target == atoms_.text ? atoms_.utf8_string : target,
         held_->text);
    return true;
  }
  if (held_->text && target == XCB_ATOM_STRING) {
    const std::string latin1 = latin1_from_utf8(
        std::string_view(reinterpret_cast<const char*>(held_->text->data()), held_->text->size()));
    send(event.requestor, property, XCB_ATOM_STRING,
         std::make_shared<const Bytes>(latin1.begin(), latin1.end()));
    return true;
  }
  if (held_->html && target == atoms_.text_html) {
    send(event.requestor, property, target, held_->html);
    return true;
  }
  if (held_->png && target == atoms_.image_png) {
    send(event.requestor, property, target, held_->png);
    return true;
  }
  return false;
}

void Service::send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, SharedBytes data) {
  if (data->size() <= kPieceBytes) {
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(data->size()), data->data());
    return;
  }
  // In pieces: each time the requestor deletes the property, the next piece goes out.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c(), requestor, XCB_CW_EVENT_MASK, &mask);
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
  std::erase_if(outgoing_, [&](const Outgoing& o) {
    return o.requestor == requestor && o.property == property;
  });
  outgoing_.push_back(Outgoing{requestor, property, type, std::move(data), 0, Clock::now()});
}

void Service::on_property_deleted(xcb_window_t window, xcb_atom_t atom) {
  auto it = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
    return o.requestor == window && o.property == atom;
  });
  if (it == outgoing_.end()) return;
  const std::size_t left = it->data->size() - it->offset;
  const std::size_t piece = std::min(left, kPieceBytes);
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom, it->type, 8,
                      static_cast<std::uint32_t>(piece), it->data->data() + it->offset);
  it->offset += piece;
  it->last = Clock::now();
  // The empty piece that ends the transfer has gone out.
  if (piece == 0) outgoing_.erase(it);
}

void Service::check_deadlines() {
  const auto now = Clock::now();
  if (active_ && now >= active_->ends) {
    finish_read(
        fail(Error::format("the program holding the clipboard did not hand it over within "
                           "{} ms",
                           limits_.whole.count())));
  } else if (active_ && now >= active_->deadline) {
    finish_read(fail(Error::from_text("the program holding the clipboard did not answer")));
  }
  std::erase_if(outgoing_, [&](const Outgoing& o) { return now - o.last > kSendIdleLimit; });
}

int Service::poll_timeout_ms() const {
  std::optional<Clock::time_point> next;
  if (active_) next = std::min(active_->deadline, active_->ends);
  for (const Outgoing& o : outgoing_) {
    const auto limit = o.last + kSendIdleLimit;
    if (!next || limit < *next) next = limit;
  }
  if (!next) return -1;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

}  // namespace

Result<std::shared_ptr<ClipboardService>> ClipboardService::of_display(const char* display,
                                                                       ReadLimits limits) {
  // Left to the process's end on purpose: the threads serve the clipboard until then.
  static auto* lock = new std::mutex;
  static auto* services = new std::map<std::string, std::shared_ptr<Service>>;
  const char* name = display != nullptr ? display : std::getenv("DISPLAY");
  const std::string key = name != nullptr ? name : "";
  std::lock_guard guard(*lock);
  if (auto it = services->find(key); it != services->end() && it->second->alive())
    return std::shared_ptr<ClipboardService>(it->second);
  auto service = Service::start(display, limits);
  if (!service) return fail(std::move(service.error()));
  (*services)[key] = *service;
  return std::shared_ptr<ClipboardService>(std::move(*service));
}

}  // namespace zk::media::x11
