/*
 * Concatenates a class's member tables into heap lists that are never freed, because the class
 * object keeps pointing into them; the returned ClassParts views those lists in place of the
 * base's own.
 */
#include "members.hpp"

#include <vector>

namespace pelorin::py {

ClassParts join_members(ClassParts base, std::initializer_list<ClassParts> parts) {
  // Kept for the process: the class object points into these lists.
  auto* methods = new std::vector<MethodDef>(base.methods.begin(), base.methods.end());
  auto* properties = new std::vector<PropertyDef>(base.properties.begin(), base.properties.end());
  auto* slots = new std::vector<SlotDef>(base.slots.begin(), base.slots.end());
  for (const ClassParts& part : parts) {
    methods->insert(methods->end(), part.methods.begin(), part.methods.end());
    properties->insert(properties->end(), part.properties.begin(), part.properties.end());
    slots->insert(slots->end(), part.slots.begin(), part.slots.end());
    // Only the first constructor found is taken: with a base lacking one and parts A and B both
    // having one, the result gets A's.
    if (base.constructor.entry == nullptr) base.constructor = part.constructor;
  }
  base.methods = *methods;
  base.properties = *properties;
  base.slots = *slots;
  return base;
}

}  // namespace pelorin::py
