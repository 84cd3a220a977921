// A one-form page for the browser check of the service client: it reads the
// project record through a conversation client and sends one message through
// a submission controller, showing the controller's failure notice.

import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { ApiClient } from "../../src/api/client";
import { newCommandId } from "../../src/api/commandId";
import { ApiError } from "../../src/api/errors";
import { SubmissionNotice } from "../../src/api/SubmissionNotice";
import { useSubmission } from "../../src/api/useSubmission";
import { currentToken } from "../../src/connection/connectionStore";

const client = new ApiClient(currentToken()).forConversation("P", "C");

declare global {
  interface Window {
    __unknownPath?: () => Promise<{ code: string; status: number; message: string } | null>;
  }
}

window.__unknownPath = async () => {
  try {
    await client.request("/no-such-endpoint");
    return null;
  } catch (error) {
    const e = error as ApiError;
    return { code: e.code, status: e.status, message: e.message };
  }
};

function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [text, setText] = useState("你好，协作者");
  const [sent, setSent] = useState(false);
  const { controller, state } = useSubmission();

  useEffect(() => {
    client.project("P").then((record) => setVersion(String(record.version)));
  }, []);

  const send = () => {
    const commandId = newCommandId();
    const expectedVersion = version ?? "0";
    const body = text;
    void controller.execute(
      () => client.sendMessage("P", { command_id: commandId, expected_version: expectedVersion, text: body }),
      (record) => {
        setVersion(String((record as { version: unknown }).version));
        setText("");
        setSent(true);
      },
    );
  };

  return (
    <main>
      <p data-testid="version">{version ?? "…"}</p>
      <textarea aria-label="消息" value={text} onChange={(event) => setText(event.target.value)} />
      <button type="button" disabled={version === null || state.locked} onClick={send}>
        发送
      </button>
      <SubmissionNotice controller={controller} state={state} />
      {sent && <p>消息已发送</p>}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<App />);
