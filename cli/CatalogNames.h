// The command's verbs speak of types, tables and poll order by the names of
// the catalog the collector shares.
#pragma once
#include "service/poll/GroupClass.h"
#include "service/poll/PollOrder.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/poll/UnitCycle.h"

namespace varnex::cli {
using namespace varnex::catalog;
}  // namespace varnex::cli
