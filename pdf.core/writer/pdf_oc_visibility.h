// Whether content under an optional-content group or membership dictionary
// shows when a viewer opens the document: judged by the default
// configuration, the way the content's layers are then shown.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "data_types.h"

class TPDFArray;
class TPDFDictionary;
class TPDFObject;
class TPDFReader;

class TOCVisibility {
 public:
  explicit TOCVisibility(TPDFReader& reader);

  // The document has optional-content properties: without them a viewer
  // shows all content and nothing is judged.
  bool active() const { return active_; }
  // oc (a Properties value or an /OC entry) hides its content. What is no
  // valid group or membership dictionary hides nothing.
  bool hides(TPDFObject* oc);
  // The names of a Properties dictionary (a page's or a form's) whose
  // values hide their content: the marked sections to remove.
  std::set<RawByteString> hiddenNames(TPDFDictionary* properties);

 private:
  // A group's state by its object number.
  bool groupOn(int32_t objNum) const;
  // The state of a group item of a membership dictionary; nothing for what
  // names no group (null, missing, not a dictionary).
  std::optional<bool> groupItem(TPDFObject* item);
  // A visibility expression; nothing when it cannot be judged.
  std::optional<bool> expression(TPDFObject* ve, int depth);
  std::optional<bool> membership(TPDFObject* ocmd);

  TPDFReader& reader_;
  bool active_ = false;
  bool baseOff_ = false;
  std::set<int32_t> on_, off_;
  std::map<int32_t, bool> judged_;  // membership dictionaries, by number
  int32_t budget_ = 0;              // items one judgement may still visit
};
