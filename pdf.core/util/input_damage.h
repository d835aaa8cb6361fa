// Damaged input told apart from a failure of the machine.
#pragma once

#include "pdf_exception.h"

// e tells of damaged input, which a step that tolerates damage may skip or
// repair, and not of a failure of the machine (an input that changed under
// the job, an output that cannot be written, descriptors run out): those
// end the job wherever they arise.
inline bool isInputDamage(const EPDFError& e) {
  return !dynamic_cast<const EPDFWriteError*>(&e) && !dynamic_cast<const EPDFInputChanged*>(&e) &&
         !dynamic_cast<const EPDFOutOfFiles*>(&e);
}
