// Which marked sections of each form XObject a viewer hides, judged once for
// a whole input before its import changes any of its Properties. A form with
// Resources of its own is judged by its own Properties. A form without takes
// the resources of whatever draws it: a section goes only when every
// resource dictionary that lists the form hides it, so a form drawn from
// places that judge it differently keeps what any of them shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

#include "data_types.h"

class TOCVisibility;
class TPDFReader;

class TFormLayerMarks {
 public:
  // Looks through the resources of every page, and of every form they
  // reach through XObjects, each resource dictionary once. Once stopped()
  // says so, the pages left are not read and forms without resources of
  // their own are not judged.
  static std::shared_ptr<const TFormLayerMarks> judge(TOCVisibility& judge, TPDFReader& reader,
                                                      const std::function<bool()>& stopped);

  // The marks of form formNum whose sections a viewer hides; nullptr for a
  // form the pages do not reach through their resources.
  const std::set<RawByteString>* hidden(int32_t formNum) const {
    const auto it = hidden_.find(formNum);
    return it == hidden_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<int32_t, std::set<RawByteString>> hidden_;
};
