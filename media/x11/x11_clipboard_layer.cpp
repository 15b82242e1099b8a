#include <string>
#include <utility>

#include "clipboard_text.hpp"
#include "x11_clipboard_service.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/x11_clipboard.hpp"

namespace zk::media {
namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class X11ClipboardLayer final : public ClipboardLayer {
 public:
  explicit X11ClipboardLayer(std::shared_ptr<x11::ClipboardService> service)
      : service_(std::move(service)) {}

  Result<std::string> get_text() override {
    auto data = service_->read(x11::Form::kText);
    if (!data) return fail(std::move(data.error()));
    if (data->target == "STRING") return x11::utf8_from_latin1(as_text(data->bytes));
    return x11::repaired_utf8(as_text(data->bytes));
  }

  Result<std::string> get_html() override {
    auto data = service_->read(x11::Form::kHtml);
    if (!data) return fail(std::move(data.error()));
    return x11::html_from_bytes(as_text(data->bytes));
  }

  Result<RgbaPicture> get_picture() override {
    auto data = service_->read(x11::Form::kPicture);
    if (!data) return fail(std::move(data.error()));
    return decode_clipboard_png(data->bytes);
  }

  Status put_text(std::string_view text) override {
    return service_->own({.text = std::string(text), .html = std::nullopt, .png = std::nullopt});
  }

  Status put_html(std::string_view html, std::optional<std::string_view> text) override {
    x11::OwnedContent content;
    content.html = std::string(html);
    if (text) content.text = std::string(*text);
    return service_->own(std::move(content));
  }

  Status put_picture(const RgbaPicture& picture) override {
    auto png = encode_png(picture.width, picture.height, picture.pixels);
    if (!png) return fail(std::move(png.error()));
    return service_->own({.text = std::nullopt, .html = std::nullopt, .png = std::move(*png)});
  }

  // An empty clipboard is one we hold with nothing on offer.
  Status clear() override { return service_->own({}); }

  std::uint32_t sequence_number() override { return service_->changes(); }

 private:
  std::shared_ptr<x11::ClipboardService> service_;
};

}  // namespace

Result<std::unique_ptr<ClipboardLayer>> open_x11_clipboard(const char* display,
                                                           X11ClipboardOptions options) {
  auto service = x11::ClipboardService::of_display(
      display, {.silence = options.read_limit, .whole = options.whole_read_limit});
  if (!service) return fail(std::move(service.error()));
  return std::unique_ptr<ClipboardLayer>(std::make_unique<X11ClipboardLayer>(std::move(*service)));
}

}  // namespace zk::media
