// The program's engine with nothing of the program around it: one Qt WebEngine view of the given
// size showing a page, with a script run at each document's creation. Benchmarks run the built
// interface in it beside the program to tell the engine's own share of a figure from the host's.
//
//   kolvane_engine_page <url> <width> <height> <script file> [media server]
// Chromium's switches and the way of drawing are the program's, set up as the program sets them
// up, with those given in QTWEBENGINE_CHROMIUM_FLAGS added as in the program. Requests for
// http://media.localhost go to the media server (an address such as http://127.0.0.1:8080), as
// the browser's page of the tests has them mapped.

#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

#include "app/browser_switches.h"
#include "browser_flags.h"

namespace {

class MediaRedirect final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit MediaRedirect(QUrl server) : server_(std::move(server)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    QUrl url = info.requestUrl();
    if (url.host() != QLatin1String("media.localhost")) return;
    url.setScheme(server_.scheme());
    url.setHost(server_.host());
    url.setPort(server_.port());
    info.redirect(url);
  }

 private:
  QUrl server_;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv(kolvane::shell::kAdditionalBrowserArgsEnv, kolvane::kAutoplayArgument, 1);
  kolvane::shell::prepare_engine(kolvane::kBrowserArgs);
  QApplication app(argc, argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <url> <width> <height> <script file> [switches...]\n", argv[0]);
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[4]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[4]);
    return 2;
  }
  QWebEngineView view;
  MediaRedirect redirect(argc == 6 ? QUrl(QString::fromLocal8Bit(argv[5])) : QUrl());
  if (argc == 6) view.page()->profile()->setUrlRequestInterceptor(&redirect);
  QWebEngineScript script;
  script.setName(QStringLiteral("bench"));
  script.setSourceCode(QString::fromUtf8(source.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  view.page()->scripts().insert(script);
  view.resize(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
  view.show();
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  return QApplication::exec();
}
