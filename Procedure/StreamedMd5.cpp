/*
 * Both methods finish the relay before stream_ is reset or read.
 */
#include "Procedure/StreamedMd5.h"

void StreamedMd5::Restart() {
  relay_.Finish();
  stream_.Restart();
  text_.clear();
}

void StreamedMd5::Complete() {
  text_.clear();
  relay_.Finish();
  stream_.AppendHex(text_);
}
