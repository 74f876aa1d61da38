// Status lines and progress that the install worker hands to the interface: the worker writes and
// goes on, the interface takes whatever has arrived, in order, in one go. The writer is told when
// the reader needs a word (nothing was waiting to be taken before), so that one message carries any
// number of hand-overs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class StatusFeed {
 public:
  // Adds a line after the others; true when the reader must be told.
  bool AddLine(std::string line);
  // Sets the progress, 0 to 100 (a later value replaces one not yet taken); true when the reader
  // must be told.
  bool SetProgress(int percent);

  struct Taken {
    std::vector<std::string> lines;  // in the order they came
    int progress = -1;               // the last one set, or -1 for none
  };
  // Everything handed over since the last Take. The next hand-over tells the reader again.
  Taken Take();

 private:
  std::mutex lock_;
  Taken pending_;
  bool told_ = false;
};
