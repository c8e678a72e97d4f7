// Errors of the playlist file. Each carries the text the operator sees in the error box.
#pragma once

#include <stdexcept>

namespace vexto {

// The file cannot be opened or read: "Não foi possível abrir o arquivo "<path>" (<system text>)".
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file cannot be created or written:
// "Não foi possível criar o arquivo "<path>" (<system text>)".
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A flag field that is neither a number nor True/False:
// "'<text>' não é um valor lógico válido (-1 ou 0)".
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A line that is not blank but has fewer than five fields:
// "Playlist corrompido: a linha <n> não tem os cinco campos\r\r<line>".
class EPlaylistFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vexto
