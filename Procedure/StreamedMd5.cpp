#include "Procedure/StreamedMd5.h"

void StreamedMd5::Restart() {
  stream_.Restart();
  text_.clear();
}

void StreamedMd5::Complete() {
  text_.clear();
  stream_.AppendHex(text_);
}
