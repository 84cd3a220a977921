// 协作偏好: filled in by its own screen work; until then the tab says so.
import { EmptyState } from "../ui";

export default function CollaborationPanel() {
  return <EmptyState title="协作偏好" description="这一部分的设置将在后续版本中提供。" />;
}
