// Article threads: beads on imported pages are copied, and every thread
// with a bead there is kept as a thread of those beads: linked in a ring in
// the thread's order, starting at the first of them in page order, and
// listed in the output's Threads array. Beads of no thread are left out.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

// Every bead's thread and place along it, read once per input from the
// catalog's threads: only the first bead has to name its thread. Each ring
// is followed along N from F until it closes or meets a bead met before, so
// every bead is read once however the rings are damaged.
void readBeadPlaces(TPDFReader* reader) {
  if (reader->beadPlacesRead) return;
  reader->beadPlacesRead = true;
  TPDFArray* threads = reader->Catalog ? arrayIn(reader, reader->Catalog->ValueByName("Threads")) : nullptr;
  for (int32_t i = 0; threads && i < threads->itemCount(); ++i) {
    const int32_t tn = refNum(threads->getItems(i));
    TPDFDictionary* thread = tn > 0 ? dictIn(reader, threads->getItems(i)) : nullptr;
    if (!thread) continue;
    int32_t index = 0;
    for (int32_t b = refNum(thread->ValueByName("F")); b > 0 && !reader->beadPlaces.count(b);) {
      TPDFDictionary* bead = asDict(objectIn(reader, b));
      if (!bead) break;
      reader->beadPlaces.emplace(b, TPDFReader::TBeadPlace{tn, index++});
      b = refNum(bead->ValueByName("N"));
    }
  }
}

}  // namespace

void TPDFWriter::importArticleThreads(TPDFReader* reader) {
  setStatusText("Adding article threads ");
  auto dropRecords = [this]() {
    for (TOldObjsRecord& rec : OldThreadsObjects) {
      if (rec.objNumber > 0) {
        // The page refers to this number: an empty bead array keeps it valid.
        TPDFArray* b = TPDFArray::createArray();
        b->setObjectNumber(rec.objNumber);
        writePDFObject(b, false, true);
      }
      freeAndNilSafe(rec.objs);
    }
    OldThreadsObjects.clear();
  };
  if (!reader || Aborted() || getNumberOfPages() == 0 || FRemoveArticleThreads) return;
  coverInputRange(this, reader);
  readBeadPlaces(reader);

  auto pageKept = [this](TPDFObject* pageRef) {
    const int32_t n = lookupNewObjectNumber(refNum(pageRef));
    return n > 0 && FPages && FPages->objByNum(n) != nullptr;
  };

  // Kept input objects (beads and their threads) by input number, in order.
  std::vector<TPDFDictionary*> kept;
  std::unordered_map<int32_t, TPDFDictionary*> keptByNum;
  struct RecordBeads {
    TOldObjsRecord* rec;
    std::vector<int32_t> beads;  // input numbers
  };
  std::vector<RecordBeads> perRecord;
  // The kept beads of each thread: place along the input's thread, bead.
  std::vector<int32_t> threadOrder;
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, int32_t>>> threadBeads;
  auto keepCopy = [&](TPDFDictionary* src) -> TPDFDictionary* {
    auto it = keptByNum.find(src->objectNumber());
    if (it != keptByNum.end()) return it->second;
    auto* c = asDict(copyPDFObject(src));
    if (!c) return nullptr;
    kept.push_back(c);
    keptByNum[src->objectNumber()] = c;
    return c;
  };
  try {
    for (TOldObjsRecord& rec : OldThreadsObjects) {
      if (rec.objNumber <= 0 || Aborted()) continue;
      RecordBeads rb{&rec, {}};
      TPDFArray* beads = arrayIn(reader, rec.objs);
      for (int32_t i = 0; beads && i < beads->itemCount(); ++i) {
        TPDFObject* item = beads->getItems(i);
        TPDFDictionary* bead = dictIn(reader, item);
        if (!bead || bead->objectNumber() <= 0 || !pageKept(bead->ValueByName("P"))) continue;
        const int32_t bn = bead->objectNumber();
        auto place = reader->beadPlaces.find(bn);
        if (place == reader->beadPlaces.end()) continue;  // on no thread of the document
        const int32_t tn = place->second.thread;
        TPDFDictionary* thread = asDict(objectIn(reader, tn));
        if (!thread) continue;
        if (!keptByNum.count(tn)) {
          if (!keepCopy(thread)) continue;
          threadOrder.push_back(tn);
          // A thread's information dictionary given by reference comes along.
          TPDFObject* info = thread->ValueByName("I");
          if (TPDFDictionary* id = isRef(info) ? dictIn(reader, info) : nullptr; id && id->objectNumber() > 0) keepCopy(id);
        }
        const bool known = keptByNum.count(bn) != 0;
        if (!keepCopy(bead)) continue;
        rb.beads.push_back(bn);
        if (!known) threadBeads[tn].push_back({place->second.index, bn});
      }
      perRecord.push_back(std::move(rb));
    }

    // Each thread's kept beads in a ring of the thread's own order, the
    // first of them in page order first.
    for (int32_t tn : threadOrder) {
      auto& beads = threadBeads[tn];
      if (beads.empty()) continue;
      const int32_t firstInPages = beads.front().second;
      std::sort(beads.begin(), beads.end());
      const auto at = std::find_if(beads.begin(), beads.end(), [&](const auto& b) { return b.second == firstInPages; });
      std::rotate(beads.begin(), at, beads.end());
      keptByNum[tn]->addItem("F", makeRef(firstInPages));
      for (size_t i = 0; i < beads.size(); ++i) {
        TPDFDictionary* bead = keptByNum[beads[i].second];
        bead->addItem("T", makeRef(tn));
        bead->addItem("N", makeRef(beads[(i + 1) % beads.size()].second));
        bead->addItem("V", makeRef(beads[(i + beads.size() - 1) % beads.size()].second));
      }
    }

    // Renumber; each record's new bead array goes under its reserved number.
    for (TPDFDictionary* c : kept) fixObjectNumber(c, true, false, nullptr);
    if (!ThreadsObjectsList) ThreadsObjectsList = new TPDFObjectsList();
    for (TPDFDictionary* c : kept) {
      if (ThreadsObjectsList->objByNum(c->objectNumber())) {
        destroyPDFObject(c);
      } else {
        ThreadsObjectsList->addObject(c);
      }
    }
    kept.clear();
    for (RecordBeads& rb : perRecord) {
      TPDFArray* b = TPDFArray::createArray();
      b->setObjectNumber(rb.rec->objNumber);
      for (int32_t bn : rb.beads) b->addItem(makeRef(lookupNewObjectNumber(bn)));
      writePDFObject(b, false, true);
      freeAndNilSafe(rb.rec->objs);
      rb.rec->objNumber = -1;
    }
  } catch (...) {
    for (TPDFDictionary* c : kept) destroyPDFObject(c);
    dropRecords();
    throw;
  }
  dropRecords();

  TPDFArray* threads = reader->Catalog ? arrayIn(reader, reader->Catalog->ValueByName("Threads")) : nullptr;
  for (int32_t i = 0; threads && i < threads->itemCount(); ++i) {
    TPDFObject* t = threads->getItems(i);
    const int32_t n = refNum(t);
    if (!Threads) {
      Threads = TPDFArray::createArray();
      Threads->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    }
    if (n > 0 && lookupNewObjectNumber(n) != -1 && ThreadsObjectsList &&
        ThreadsObjectsList->objByNum(lookupNewObjectNumber(n))) {
      Threads->addItem(makeRef(lookupNewObjectNumber(n)));
    }
  }
}
