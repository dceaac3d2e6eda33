// Writes the fuzz targets' seed inputs (fuzz/corpus/<target>/seed-N) from the cases and fixtures
// of the host tests: `fuzz_seeds fuzz/corpus`.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "gif/gif_fixture.h"
#include "hand_over.h"
#include "update/minisign_signer.h"

namespace fs = std::filesystem;
using kolvane::testing::FixtureFrame;
using kolvane::testing::FixtureGif;
using kolvane::testing::Rgb;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// FuzzedDataProvider takes numbers and choices from the end of the input.
Bytes with_tail(std::string_view text, std::initializer_list<std::uint8_t> tail) {
  // The tail goes after the text because a provider target draws its numbers from the last byte
  // backwards and its strings from the front. List the tail in reverse order of drawing: with {1,
  // 3} the target gets 3 first and then 1. Changing the order of the draws in a target changes
  // what its seeds mean.
  Bytes out = bytes(text);
  out.insert(out.end(), tail);
  return out;
}

// Replaces the target's directory instead of adding to it, so a shortened list leaves no old
// seed-N behind. Anything else kept in that directory goes too. The target name must not be empty,
// because root / "" is the root itself and the removal would reach the other targets' seeds.
void write_seeds(const fs::path& root, const std::string& target, const std::vector<Bytes>& seeds) {
  const fs::path dir = root / target;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    // Binary mode keeps each byte as it is; in text mode Windows would write every \n as \r\n and
    // change the request seeds. The temporary stream closes the file at the end of the statement.
    std::ofstream(dir / ("seed-" + std::to_string(i)), std::ios::binary)
        .write(reinterpret_cast<const char*>(seeds[i].data()),
               static_cast<std::streamsize>(seeds[i].size()));
  }
}

// A frame of one colour index at (left, top).
FixtureFrame solid(int left, int top, int width, int height, std::uint8_t index) {
  FixtureFrame frame = kolvane::testing::solid_frame(width, height, index);
  frame.left = left;
  frame.top = top;
  return frame;
}

std::vector<Bytes> gif_seeds() {
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
  std::vector<Bytes> out;
  // Disposals, transparency, a frame partly off the canvas, an interlaced frame with its own table.
  FixtureGif layered{8, 6, {red, green, blue}, {}};
  layered.frames.push_back(solid(0, 0, 8, 6, 0));
  FixtureFrame previous = solid(2, 1, 4, 3, 1);
  previous.disposal = DISPOSE_PREVIOUS;
  layered.frames.push_back(previous);
  // Starts at (6, 4) and is 4 x 4, so it reaches column 10 and row 8 of an 8 x 6 canvas. Its
  // transparent index is also its only pixel index, so the whole frame is see-through.
  FixtureFrame background = solid(6, 4, 4, 4, 2);
  background.disposal = DISPOSE_BACKGROUND;
  background.transparent = 2;
  layered.frames.push_back(background);
  // Nine rows on a canvas of six. Index 1 means red here, from the frame's own table, where the
  // shared table would give green.
  FixtureFrame interlaced = solid(0, 0, 5, 9, 1);
  interlaced.interlaced = true;
  interlaced.palette = {blue, red};
  layered.frames.push_back(interlaced);
  out.push_back(kolvane::testing::write_gif(layered));
  // Wider than 400, so it is scaled.
  out.push_back(kolvane::testing::write_gif({420, 2, {red, green}, {solid(0, 0, 420, 2, 1)}}));
  // More than 31 frames, so odd ones are dropped.
  FixtureGif many{3, 3, {red, green, blue, {9, 9, 9}}, {}};
  // The left edge cycles through the three columns and the colour through the four table entries,
  // so neighbouring frames always differ in both. The fourth colour in the table is what makes
  // index 3 valid.
  for (int i = 0; i < 36; ++i)
    many.frames.push_back(solid(i % 3, 0, 1, 3, static_cast<std::uint8_t>(i % 4)));
  out.push_back(kolvane::testing::write_gif(many));
  // A signature with nothing after it, then text without even that, for the paths where opening
  // the file fails.
  out.push_back(bytes("GIF89a"));
  out.push_back(bytes("not a gif"));
  return out;
}

std::vector<Bytes> update_seeds() {
  // The key seed has to stay equal to the one in the update target's own signer, which supplies
  // the public key that target checks against.
  const kolvane::testing::Signer signer(std::array<unsigned char, crypto_sign_SEEDBYTES>{7, 7, 7});
  const Bytes package = bytes("a package");
  std::vector<Bytes> out;
  // The closing 0 selects the target's offer case. The offers are one with a single address, one
  // with an entry per platform, and one that is sound JSON but whose version is no version number.
  for (
      std::string_view offer :
      {R"({"version":"0.6.0","url":"http://u/p","signature":"c2ln"})",
       R"({"version":"0.6.0","notes":"n","platforms":{"windows-x86_64":{"url":"w","signature":"s"},"linux-x86_64":{"url":"l","signature":"t"}}})",
       R"({"version":"six","url":"u","signature":"s"})"}) {
    out.push_back(with_tail(offer, {0}));
  }
  // The closing 1 selects the version case. The literals are split after \x01 because a hex escape
  // takes in every hex digit that follows, so an unsplit "\x011" would be one character.
  for (std::string_view pair : {"1.0.0-alpha.1\x01"
                                "1.0.0-alpha.beta",
                                "v0.5.4\x01"
                                "0.5.4+build",
                                "1.0.0-rc.1\x01"
                                "1.0.0"}) {
    out.push_back(with_tail(pair, {1}));
  }
  // Our key and a good signature, for the fuzzer to bend.
  Bytes forged = bytes(signer.public_key_setting());
  forged.push_back(0);
  const std::string signature = signer.sign(package);
  forged.insert(forged.end(), signature.begin(), signature.end());
  forged.insert(forged.end(), package.begin(), package.end());
  // Has to be appended last: the target draws its case from the final byte, and 2 is the one for
  // keys and signatures from outside.
  forged.push_back(2);
  out.push_back(forged);
  // Drawn from the end, 3 selects the signing case and 1 then turns prehashing on.
  out.push_back(
      with_tail("timestamp:1 file:kolvane\x01"
                "a package",
                {1, 3}));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <fuzz/corpus>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const auto texts = [](std::initializer_list<std::string_view> list) {
    std::vector<Bytes> out;
    for (std::string_view text : list) out.push_back(bytes(text));
    return out;
  };

  // The last range start, twenty nines, is above the largest 64-bit value. The "9" stands in its
  // own literal so that it does not become part of the \xa9 escape.
  write_seeds(root, "query",
              texts({"http://media.localhost/media?fileId=a&fileId=b&token=x+y",
                     "http://media.localhost/media?fileId=..%2Fx&token=ya29.a0%2Fb%3D%3D",
                     "%C3%A9%e9%zz1%4g%%41%+41%\xc3\xa9"
                     "9",
                     "  bytes= 7 - 9 ", "bytes=-500", "bytes=0-99,200-299",
                     "bytes=99999999999999999999-"}));
  // The target draws a 64-bit file size from the last eight bytes before it takes the rest as the
  // request, so a tail of eight bytes leaves the request text whole.
  write_seeds(root, "proxy_request",
              {with_tail("GET /media?fileId=F&token=t HTTP/1.1\r\nHost: 127.0.0.1:1422\r\n"
                         "Range: bytes=100-5000\r\n\r\n",
                         {0, 0, 0, 0, 0, 0, 0x03, 0xE8}),
               with_tail("GET /media?fileId=fileId=A%20B HTTP/1.1\r\nrAnGe:bytes=500-100\r\n\r\n",
                         {0, 0, 0, 0, 0, 0, 0x03, 0xE8}),
               bytes("OPTIONS /media HTTP/1.1\r\n\r\n"),
               bytes("GET /media?token=a&fileId=b\nRange: bytes=abc-10\n\n")});
  // The second head repeats its length as 0042 and 42, which agree once leading zeros are dropped.
  // In the third, 12abc is not a number and the other value is one above the 64-bit maximum.
  // Transfer-Encoding rules out a length in the fourth, and the fifth is refused for a blank
  // before a colon and for folded lines.
  write_seeds(root, "listener_request",
              texts({"GET /0123abcd/media/media?fileId=F&token=t HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Range: bytes=0-\r\nConnection: keep-alive\r\n\r\n",
                     "POST /k/bridge/invoke?command=c&key=bytes HTTP/1.1\r\n"
                     "Content-Length:  0042 \r\ncontent-length: 42\r\n\r\n",
                     "POST /k/media/x HTTP/1.1\r\nContent-Length: 12abc\r\n"
                     "Content-Length: 18446744073709551616\r\n\r\n",
                     "POST /k/media/x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Length: 5\r\nno colon here\r\n: empty name\r\n\r\n0\r\n\r\n",
                     "POST /k/media/x HTTP/1.1\r\nContent-Length : 5\r\nX-A: b\r\n"
                     " Content-Length: 7\r\n\tfolded\r\n\r\n"}));
  // The array holds the same eleven fields as the object before it, by position instead of by
  // name. The last seed sits on limits: 256 is one more than a byte holds, and 9223372036854775808
  // is one more than a signed 64-bit number holds.
  write_seeds(
      root, "command_args",
      texts(
          {R"({"text":"żółw","url":"https://example.org/","limit":25,"beforeId":null,"channel":"c","accountOwner":"a"})",
           R"({"id":"10","account_owner":"a","author":"b","avatar":null,"text":"t","channel":"c","msg_type":"text","file_data":null,"timestamp":"1700000000000","status":1,"reply_to":null})",
           R"(["10","a","b",null,"t","c",null,null,null,2,null])",
           R"({"messages":[{"id":"1","account_owner":"a","author":"b","text":"","channel":"c"}],"meta":[{"id":"1","status":0},["2",3]],"ids":["1","2"]})",
           R"({"bytes":[71,73,70,256],"percent":-1,"preset":300,"enabled":1,"status":25.0,"limit":9223372036854775808})"}));
  write_seeds(
      root, "download_page",
      texts({R"(<p class="uc-error-subcaption">Quota exceeded</p>)",
             R"(<form id="download-form" action="/form"><a href="/uc?export=download&amp;c=2">)",
             R"({"downloadUrl":"\u002fuc\u003fid\u003dA\u0026export\u003ddownload"})",
             R"(<input type="hidden" name="uuid" value="1f-2e">)",
             R"(<input name="uuid" value=""> confirm=AbCd&)", R"(<a x="?confirm=AbCd">)",
             "confirm=\xc5\xbc\xc3\xb3\xc5\x82w"}));
  // The last byte is an index into the target's charset list and the one before it says whether a
  // Content-Type is passed. With {1, 3} the page is declared as ISO-8859-2, in which the title's
  // four high bytes are Polish letters. Reordering that list changes what these seeds test.
  write_seeds(
      root, "link_metadata",
      {with_tail(R"(<head><meta property="og:title" content="OG Title"><title>Plain</title>)"
                 R"(<meta property='og:description' content='About &amp;amp; more'>)"
                 R"(<meta property="og:site_name" content="Site &#39;n&#39; Co"></head>)",
                 {1, 0}),
       with_tail("<title>Za\xBF\xF3\xB3\xE6</title>", {1, 3}),
       with_tail("<title>a\xFF</title>", {0, 0}),
       with_tail("\xff\xfe<\0t\0i\0t\0l\0e\0>\0x\0", {1, 13})});
  write_seeds(
      root, "http_headers",
      texts({"HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\nHTTP/1.1 206 Partial Content\r\n"
             "Content-Type: video/mp4; charset=\"utf-8\"\r\nContent-Range: bytes 0-99/1000\r\n"
             "X-Folded: a\r\n  b\r\n\r\n",
             "video/webm|52428800|extra", "bytes */*"}));
  // A state, then the request as the browser sends it, then the read size at the end.
  write_seeds(
      root, "sign_in",
      {with_tail("st4te\\ GET /token?data=%3Fcode%3D4%252F0A%26state%3Dst4te "
                 "HTTP/1.1\r\nHost: x\r\n\r\n",
                 {0, 7}),
       with_tail("s\\ GET /token?data=%23access_token%3Dabc%26state%3Ds HTTP/1.0\r\n\r\n",
                 {3, 255}),
       with_tail("\\ GET /?code=4%2F0A&scope=email HTTP/1.1\r\nHost: x\r\n\r\n", {0, 1}),
       with_tail("x\\ GET /token?data=%3Fstate%3Dx%26a\xC3\xA9\xFF HTTP/2\r\n\r\n", {0, 2})});
  write_seeds(root, "gif", gif_seeds());
  std::vector<Bytes> hand_overs;
  for (const kolvane::shell::HandOverMessage& message :
       {kolvane::shell::HandOverMessage{{"/usr/bin/kolvane", "kolvane://join/123"}, "/home/a"},
        kolvane::shell::HandOverMessage{{"kolvane", "--autostart", "kolvane://join/5"}, ""},
        kolvane::shell::HandOverMessage{{}, "/tmp/\xc5\xbc\xc3\xb3\xc5\x82w"},
        // A leading U+FEFF is text, not a byte order mark to drop.
        kolvane::shell::HandOverMessage{{"\xef\xbb\xbfkolvane"}, "\xef\xbb\xbf/"}}) {
    // Uses the shell's own writer, so the seeds follow the message format when it changes and have
    // to be generated again then. The name hides the bytes() helper inside this loop.
    const QByteArray bytes = kolvane::shell::write_hand_over_message(message);
    hand_overs.emplace_back(bytes.begin(), bytes.end());
  }
  write_seeds(root, "hand_over", hand_overs);
  write_seeds(root, "update", update_seeds());
  return 0;
}
