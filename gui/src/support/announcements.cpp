// The relay's announcements: fetched once when the window opens, their pictures one after
// another, and the box one of them is shown in. Pictures come only from the relay's own host
// over https (or over http from a loopback address, as a relay on this computer serves them),
// at most 2 MiB and 40 million pixels by their header, and only http(s) links open.
#include <imgui.h>

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include "layout.hpp"
#include "zk/base/log.hpp"
#include "zk/base/spawn.hpp"
#include "zk/client/api_client.hpp"
#include "zk/media/picture_decode.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::support {

namespace {

namespace asio = boost::asio;
constexpr std::string_view kTarget = "zorvik::gui::support";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool starts_with_scheme(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

bool is_loopback(std::string_view host) {
  if (lower(host) == "localhost") return true;
  std::string bare(host);
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(bare, ec);
  return !ec && address.is_loopback();
}

asio::awaitable<void> announcements(std::string relay, std::shared_ptr<Promotions> promotions,
                                    std::function<void()> repaint) {
  auto client = zk::client::ApiClient::create(relay, std::nullopt);
  if (!client) co_return;
  auto reply = co_await client->call_json<zk::client::PromoResponse>("GET", "/api/promo");
  if (!reply) {
    zk::log::info(kTarget, "no announcements from the relay: {}", reply.error().chained_text());
    co_return;
  }
  zk::client::ApiOptions limits;
  limits.body_limit = kPromoImageBytes;
  auto pictures = zk::client::ApiClient::create(relay, std::nullopt, limits);
  std::vector<PromoEntry> entries;
  for (zk::client::Promo& promo : reply->items) {
    PromoEntry entry{std::move(promo), std::nullopt};
    if (entry.promo.image && pictures) {
      if (auto url = promo_image_url(client->base_url(), *entry.promo.image)) {
        auto got = co_await pictures->send(pictures->http_get(*url));
        if (got && got->status >= 200 && got->status <= 299)
          entry.picture = theme::load_promo_image(got->body, kPromoImagePixels);
      }
    }
    entries.push_back(std::move(entry));
  }
  {
    std::lock_guard lock(promotions->mutex);
    promotions->entries = std::move(entries);
  }
  if (repaint) repaint();
}

}  // namespace

std::optional<std::string> promo_image_url(const std::string& base, const std::string& image) {
  std::string url;
  if (starts_with_scheme(image)) {
    url = image;
  } else {
    const auto rest = image.find_first_not_of('/');
    url = base + "/" + (rest == std::string::npos ? std::string() : image.substr(rest));
  }
  auto parsed = boost::urls::parse_uri(url);
  auto relay = boost::urls::parse_uri(base);
  if (!parsed || !relay) return std::nullopt;
  const std::string scheme = lower(parsed->scheme());
  const std::string host = lower(parsed->encoded_host_address());
  if (scheme == "http") return is_loopback(host) ? std::optional(url) : std::nullopt;
  if (scheme != "https") return std::nullopt;
  if (host != lower(relay->encoded_host_address())) return std::nullopt;
  return url;
}

bool openable_link(const std::string& url) {
  const std::string l = lower(url);
  return l.starts_with("http://") || l.starts_with("https://");
}

void fetch_announcements(asio::any_io_executor runtime, std::string relay,
                         std::shared_ptr<Promotions> promotions, std::function<void()> repaint) {
  zk::base::spawn(runtime, kTarget, "the announcements",
                  announcements(std::move(relay), std::move(promotions), std::move(repaint)));
}

void promo_box(shell::GuiContext& ctx, Colour muted,
               const std::vector<std::optional<shell::Texture>>& textures, std::size_t index,
               const zk::client::Promo& promo, float width) {
  layout::text(ctx.font(shell::TextStyle::Small), tweaks::text("Sponsored"), &muted);
  layout::space(4.0F);
  if (index < textures.size() && textures[index]) {
    const shell::Texture& t = *textures[index];
    const float height = static_cast<float>(t.height) * width /
                         static_cast<float>(std::max<std::uint32_t>(t.width, 1));
    ImGui::Image(t.id, ImVec2(width, height));
    layout::space(6.0F);
  }
  layout::text(layout::strong_font(ctx, 20.0F), promo.title);
  if (!promo.text.empty()) layout::text(ctx.font(shell::TextStyle::Body), promo.text, &muted);
  if (promo.url) {
    layout::space(4.0F);
    const Colour mint = tweaks::current()->colors.mint_600;
    layout::text(layout::strong_font(ctx, ctx.style().text_styles[shell::TextStyle::Body].size),
                 tweaks::text("Learn more"), &mint);
  }
}

}  // namespace zorvik::gui::support
