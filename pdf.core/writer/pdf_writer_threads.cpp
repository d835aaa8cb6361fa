// Article threads: beads on imported pages are copied, the bead chains are
// closed over the beads that stayed behind, and every thread that keeps a
// bead is listed in the output's Threads array.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

constexpr int kMaxBeadSteps = 200;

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
        if (!keepCopy(bead)) continue;
        rb.beads.push_back(bead->objectNumber());
        if (TPDFDictionary* thread = dictIn(reader, bead->ValueByName("T")); thread && thread->objectNumber() > 0) {
          keepCopy(thread);
          // A thread's information dictionary given by reference comes along.
          TPDFObject* info = thread->ValueByName("I");
          if (TPDFDictionary* id = isRef(info) ? dictIn(reader, info) : nullptr; id && id->objectNumber() > 0) keepCopy(id);
        }
      }
      perRecord.push_back(std::move(rb));
    }

    // Close the chains: F of each thread once, to its first kept bead in page
    // order; V and N over the missing beads, else the bead itself.
    std::unordered_set<int32_t> threadFixed;
    for (const RecordBeads& rb : perRecord) {
      for (int32_t bn : rb.beads) {
        TPDFDictionary* bead = keptByNum[bn];
        const int32_t tn = refNum(bead->ValueByName("T"));
        TPDFDictionary* thread = tn > 0 && keptByNum.count(tn) ? keptByNum[tn] : nullptr;
        if (thread && !keptByNum.count(refNum(thread->ValueByName("F"))) && threadFixed.insert(tn).second) {
          thread->addItem("F", makeRef(bn));
        }
        for (const char* key : {"V", "N"}) {
          int32_t n = refNum(bead->ValueByName(key));
          if (n > 0 && keptByNum.count(n) && asDict(keptByNum[n]) && n != tn) continue;
          int32_t found = -1;
          std::unordered_set<int32_t> seen{bn};
          for (int step = 0; step < kMaxBeadSteps && n > 0 && seen.insert(n).second; ++step) {
            if (keptByNum.count(n) && n != tn) {
              found = n;
              break;
            }
            TPDFDictionary* d = asDict(objectIn(reader, n));
            if (!d) break;
            n = refNum(d->ValueByName(key));
          }
          bead->addItem(key, makeRef(found > 0 ? found : bn));
        }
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
