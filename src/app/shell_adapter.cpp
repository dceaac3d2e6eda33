#include "shell_adapter.h"

#include "dispatcher.h"

namespace kolvane {

namespace {

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The host's responder over the shell's.
class MediaResponderAdapter final : public MediaResponder {
 public:
  explicit MediaResponderAdapter(std::shared_ptr<shell::HttpResponder> inner)
      : inner_(std::move(inner)) {}
  void respond(int status, const MediaHeaders& headers, std::string_view body) override {
    inner_->respond(status, headers, body);
  }
  bool begin(int status, const MediaHeaders& headers,
             std::optional<std::uint64_t> length) override {
    return inner_->begin(status, headers, length);
  }
  bool write(std::string_view chunk) override { return inner_->write(chunk); }
  void end() override { inner_->end(); }

 private:
  std::shared_ptr<shell::HttpResponder> inner_;
};

}  // namespace

void ShellAppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  app_.emit_event(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::filesystem::path ShellAppHandle::app_local_data_dir(std::string& error) const {
  auto dir = app_.app_local_data_dir();
  if (!dir) {
    error = "no local data folder";
    return {};
  }
  return *dir;
}

std::shared_ptr<WindowHandle> ShellAppHandle::window(const std::string& label) const {
  if (!app_.window(label)) return nullptr;
  return std::make_shared<ShellWindowHandle>(app_, label);
}

void invoke_host_command(const HostState& host, shell::App* app, shell::Call call) {
  nlohmann::json payload = nlohmann::json::parse(call.args_json, nullptr, false);
  if (payload.is_discarded()) payload = nlohmann::json::object();
  const std::string name = call.command;
  const shell::Reply reply = call.reply;
  Invocation invocation{
      std::move(call.command), std::move(payload),
      app ? std::make_shared<ShellWindowHandle>(*app, call.window) : nullptr,
      [reply](CommandAnswer answer) { reply.deliver(answer.ok, dump(answer.value)); }};
  if (!handle_invoke(host, std::move(invocation))) reply.error("Command " + name + " not found");
}

shell::SchemeHandler adapt_media_handler(MediaHandler handler) {
  return [handler = std::move(handler)](shell::HttpRequest request,
                                        std::shared_ptr<shell::HttpResponder> responder) {
    handler(
        MediaRequest{std::move(request.method), std::move(request.url), std::move(request.headers)},
        std::make_shared<MediaResponderAdapter>(std::move(responder)));
  };
}

}  // namespace kolvane
