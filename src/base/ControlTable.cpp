/*
 * Gives the table declared in the header its one definition.
 */
#include "base/ControlTable.h"

ControlTable controlTable;
