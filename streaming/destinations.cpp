/*
 * Reads, writes and checks the extra streaming destinations kept in the settings file, and
 * resolves the recording folder. ReadDestinations parses through a SettingReader; the TIniFile
 * overload adapts ini reads into that form. DestinationTargetOf turns a stored URL and key into
 * the address the writer connects to, or into a Portuguese message for the operator.
 * DestinationName gives the label shown in the status line and the log. Helpers in the unnamed
 * namespace trim, lower-case, percent-encode and scan for blanks.
 */
#include "streaming/destinations.h"

#include <cctype>

#include "core/ini_file.h"
#include "core/ini_text.h"

namespace vexto {
namespace {

std::string Trimmed(std::string_view text) {
  // Only spaces and tabs are trimmed; other whitespace stays.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Percent-encoding of everything but the unreserved characters, as a URL query value.
std::string QueryEncoded(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Unreserved characters pass through unchanged. Every other byte becomes '%' and two
    // upper-case hex digits, so a space becomes %20.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool HasBlankOrControl(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Space, tab, every other byte up to 0x20, and 0x7F all count; bytes from 0x80 up do not.
    if (c <= ' ' || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string StreamingTargetUrl(const std::string& server, const std::string& key) {
  std::string target = server;
  if (target.empty() || target.back() != '/') target += '/';
  return target + key;
}

std::string DestinationSection(int index) {
  // Sections are numbered from 1: index 0 gives "destino1".
  return "destino" + std::to_string(index + 1);
}

std::vector<DestinationSettings> ReadDestinations(const SettingReader& read) {
  // Sized before the loop, so the result always holds kMaxDestinations entries, even when every
  // key is missing.
  std::vector<DestinationSettings> out(kMaxDestinations);
  for (int i = 0; i < kMaxDestinations; ++i) {
    const std::string section = DestinationSection(i);
    DestinationSettings& d = out[static_cast<size_t>(i)];
    d.nome = IniCutValue(read(section, "nome").value_or(""));
    d.url = IniCutValue(read(section, "url").value_or(""));
    d.chave = IniCutValue(read(section, "chave").value_or(""));
    // A missing ativo reads as "0", so the destination stays off.
    d.ativo = IniParseInteger(read(section, "ativo").value_or("0"), 0) != 0;
  }
  return out;
}

std::vector<DestinationSettings> ReadDestinations(const TIniFile& ini) {
  return ReadDestinations(
      [&ini](std::string_view section, std::string_view key) -> std::optional<std::string> {
        // The sentinel default lets a missing key come back as nullopt, while a stored empty value
        // stays an empty string.
        static const std::string kMissing = "\x01missing";
        std::string value = ini.ReadString(section, key, kMissing);
        if (value == kMissing) return std::nullopt;
        return value;
      });
}

void WriteDestination(TIniFile& ini, int index, const DestinationSettings& destination) {
  const std::string section = DestinationSection(index);
  ini.WriteString(section, "nome", destination.nome);
  ini.WriteString(section, "url", destination.url);
  ini.WriteString(section, "chave", destination.chave);
  ini.WriteBool(section, "ativo", destination.ativo);
}

std::string DestinationName(const DestinationSettings& destination, int index) {
  std::string name = destination.nome;
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';  // one line in the log
  }
  // A name made only of blanks or control characters ends up empty and falls back to "Destino N",
  // where N is index + 1.
  name = Trimmed(name);
  return name.empty() ? "Destino " + std::to_string(index + 1) : name;
}

DestinationTarget DestinationTargetOf(const DestinationSettings& destination) {
  std::string url = Trimmed(destination.url);
  const std::string key = Trimmed(destination.chave);
  if (url.empty()) return {{}, "sem URL"};
  if (HasBlankOrControl(url)) return {{}, "a URL tem espaços ou caracteres de controle"};
  const size_t sep = url.find("://");
  // Without "://" the scheme is empty, and the check below rejects it.
  const std::string scheme = sep == std::string::npos ? std::string() : Lower(url.substr(0, sep));
  if (scheme != "rtmp" && scheme != "rtmps" && scheme != "srt") {
    return {{}, "a URL deve começar com rtmp://, rtmps:// ou srt://"};
  }
  // FFmpeg names its protocols in lower case only: "RTMP://" would find none.
  url.replace(0, sep, scheme);
  const size_t host_start = sep + 3;
  const size_t host_end = url.find_first_of(":/?", host_start);
  const std::string host = url.substr(
      host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
  if (host.empty()) return {{}, "falta o servidor na URL"};
  if (scheme == "srt") {
    const bool has_port = host_end != std::string::npos && url[host_end] == ':' &&
                          host_end + 1 < url.size() &&
                          std::isdigit(static_cast<unsigned char>(url[host_end + 1]));
    if (!has_port) return {{}, "falta a porta na URL SRT (srt://servidor:porta)"};
    if (key.empty()) return {url, {}};
    if (url.find("streamid=") != std::string::npos) {
      return {{}, "a URL SRT já tem streamid: deixe a chave vazia"};
    }
    const char join = url.find('?') == std::string::npos ? '?' : '&';
    return {url + join + "streamid=" + QueryEncoded(key), {}};
  }
  // Only RTMP keys are checked for blanks, because they go into the path unencoded; an SRT key is
  // percent-encoded above.
  if (HasBlankOrControl(key)) return {{}, "a chave tem espaços ou caracteres de controle"};
  if (key.empty()) return {url, {}};
  return {StreamingTargetUrl(url, key), {}};
}

std::filesystem::path RecordingFolder(const std::string& stored,
                                      const std::filesystem::path& program_folder) {
  const std::string folder = Trimmed(stored);
  // Blank stored text gives program_folder / "Gravacoes", and "clips" gives program_folder /
  // "clips"; an absolute path is kept as it is.
  if (folder.empty()) return program_folder / kDefaultRecordingFolder;
  const std::filesystem::path path(folder);
  return path.is_absolute() ? path : program_folder / path;
}

}  // namespace vexto
