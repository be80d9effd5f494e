/*
 * Passes the running sums to the installed fold or, when that is empty, through each file of the
 * table by index.
 */
#include "model/list_order_fold.h"

#include <utility>

#include "settings/run_settings.h"

namespace {
ListOrderFold installed;
}

void foldInListOrder(int count, double* sums, const FileFold& fold) {
  if (installed) {
    installed(count, sums, fold);
    return;
  }
  for (size_t file = 0; file < _pairInfo.size(); ++file) fold(static_cast<uint16_t>(file), sums);
}

void setListOrderFold(ListOrderFold fold) { installed = std::move(fold); }
