/*
 * Maps an easing mode to its translated label; Smooth and values outside the enum both reach the
 * return after the switch.
 */
#include "timeline/ease.hpp"

#include "i18n/i18n.hpp"

namespace tarnis::timeline {

std::string_view ease_label(project::Ease ease) {
  switch (ease) {
    case project::Ease::EaseInOut: return i18n::tr("Chậm vào / chậm ra");
    case project::Ease::Linear: return i18n::tr("Thẳng đều");
    case project::Ease::Hold: return i18n::tr("Đứng yên rồi cắt");
    case project::Ease::Smooth: break;
  }
  return i18n::tr("Mượt (cong qua các key)");
}

}  // namespace tarnis::timeline
