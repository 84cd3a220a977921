// Agent 管理: filled in by its own screen work; until then the tab says so.
import { EmptyState } from "../ui";

export default function AgentsPanel() {
  return <EmptyState title="Agent 管理" description="这一部分的设置将在后续版本中提供。" />;
}
