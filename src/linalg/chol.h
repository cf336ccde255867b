// An empty sparse Cholesky record: constructor, destructor and a factor and solve that do
// nothing. No solver path uses it; it is kept with the QR factor set's shape (the owning context,
// then a status word) so that a sparse Cholesky back end can be slotted in behind it.
#pragma once

#include <cstdint>

struct VPR_context;

struct CHOLrecord {
  VPR_context *ctx;  // the context whose allocation helpers own the record
  int32_t status;    // 0 after construction
};

// Allocates a zero-filled record through the allocation helpers (leaves through the error exit
// with -503 on exhaustion), stores ctx in it and sets status to 0.
CHOLrecord *CHOLconstruct(VPR_context *ctx);
// Frees a record from CHOLconstruct; NULL is accepted and ignored.
void CHOLdestruct(CHOLrecord *rec);
// Factor and solve take nothing and return 0.
int CHOLfactor();
int CHOLsolve();
