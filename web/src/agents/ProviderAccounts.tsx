// 服务商账号: filled in by its own screen work; until then the tab says so.
import { EmptyState } from "../ui";

export default function ProviderAccounts() {
  return <EmptyState title="服务商账号" description="这一部分的设置将在后续版本中提供。" />;
}
