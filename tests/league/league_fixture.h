// A scratch game directory with a netmail directory, a loaded league configuration and helpers
// to write and read message files directly (not through the code under test).
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/le.h"
#include "common/random.h"
#include "league/ibbs_config.h"
#include "league/message_file.h"
#include "league/netmail.h"

namespace gp::testing {

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 14 Mar 2026 09:05:07 UTC; the tests run with TZ=UTC.
inline constexpr std::time_t kFixedTime = 1773479107;

inline void useUtc() {
  setenv("TZ", "UTC0", 1);
  tzset();
}

class LeagueDir {
public:
  LeagueDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gpleague.XXXXXX").string();
    if (char *made = ::mkdtemp(pattern.data()))
      path_ = made;
    std::filesystem::create_directory(netmail());
    useUtc();
  }
  ~LeagueDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  LeagueDir(const LeagueDir &) = delete;
  LeagueDir &operator=(const LeagueDir &) = delete;

  const std::string &path() const { return path_; }
  std::string netmail() const { return path_ + "/netmail"; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::string msg(uint32_t number) const {
    return netmail() + "/" + league::messageFileName(number);
  }

  // A configuration for this system at `address` with the netmail directory, tag `tag`.
  league::InterBbsConfig config(std::string address, std::string tag) const {
    league::InterBbsConfig c;
    c.address = std::move(address);
    c.tag = std::move(tag);
    c.netmailDir = netmail();
    return c;
  }

  // Names of the *.msg files, sorted.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(netmail())) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".msg")
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

private:
  std::string path_;
};

// A message file built by hand: header fields and body as given.
struct RawMessage {
  std::string from = "#@GPG#00001 NEWS";
  std::string to = "@GP1:2/3";
  uint16_t destZone = 1, destNet = 2, destNode = 3, destPoint = 0;
  uint16_t attribute = 0x0101;
  std::string body; // written as given, then a NUL

  std::string bytes() const {
    league::MsgHeader h;
    h.fromName.set(from);
    h.toName.set(to);
    h.destZone = destZone;
    h.destNet = destNet;
    h.destNode = destNode;
    h.destPoint = destPoint;
    h.attribute = attribute;
    uint8_t head[league::MsgHeader::kSize];
    h.encode(head);
    std::string out(std::begin(head), std::end(head));
    out += body;
    out.push_back('\0');
    return out;
  }
};

inline league::MsgHeader headerOf(const std::string &fileBytes) {
  uint8_t head[league::MsgHeader::kSize] = {};
  for (size_t i = 0; i < sizeof head && i < fileBytes.size(); ++i)
    head[i] = static_cast<uint8_t>(fileBytes[i]);
  return league::MsgHeader::decode(head);
}

inline std::vector<uint8_t> bytesOf(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace gp::testing
