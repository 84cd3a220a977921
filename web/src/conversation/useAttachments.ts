// Uploading the files of one message: chosen, pasted or dropped files are
// saved with `uploadAttachment` and become file references; pasted long text
// becomes a text file; pasted rich HTML becomes Markdown with its inline
// images saved as files.

import { useCallback, useRef, useState } from "react";
import { attachmentName } from "../api/attachmentName";
import { toApiError } from "../api/errors";
import {
  UPLOADED_BEYOND_LIMIT,
  addFileRefs,
  dataUrlBytes,
  failedUploads,
  imageExtension,
  type PastedImage,
} from "./attachments";
import type { FileRef, References } from "./sendPipeline";

export interface UploadClient {
  uploadAttachment(projectId: string, bytes: BodyInit, name: string): Promise<{ path?: unknown; bytes?: unknown }>;
}

export interface Upload {
  name: string;
  bytes: BodyInit;
  preview?: string;
}

export function useAttachments(
  client: UploadClient,
  projectId: string,
  updateReferences: (change: (old: References) => References) => void,
  notify: (text: string) => void,
) {
  const [running, setRunning] = useState(0);
  const inFlight = useRef(new Set<Promise<void>>());
  const [previews, setPreviews] = useState<Record<string, string>>({});

  const uploadNow = useCallback(
    async (uploads: Upload[]) => {
      if (uploads.length === 0) return;
      setRunning((n) => n + 1);
      const saved: FileRef[] = [];
      const failures: Array<{ name: string; reason: string }> = [];
      try {
        for (const item of uploads) {
          try {
            const reply = await client.uploadAttachment(projectId, item.bytes, item.name);
            if (typeof reply?.path !== "string") throw new Error("missing path");
            saved.push({ path: reply.path, name: item.name, bytes: typeof reply.bytes === "number" ? reply.bytes : undefined });
            if (item.preview) {
              const preview = item.preview;
              setPreviews((old) => ({ ...old, [reply.path as string]: preview }));
            }
          } catch (error) {
            failures.push({ name: item.name, reason: toApiError(error).message });
          }
        }
      } finally {
        setRunning((n) => n - 1);
      }
      if (saved.length > 0) {
        let overflow: FileRef[] = [];
        updateReferences((old) => {
          const result = addFileRefs(old, saved);
          overflow = result.overflow;
          return result.refs;
        });
        for (const file of overflow) notify(`${file.name ?? file.path}：${UPLOADED_BEYOND_LIMIT}`);
      }
      if (failures.length > 0) notify(failedUploads(failures));
    },
    [client, projectId, updateReferences, notify],
  );

  const upload = useCallback(
    (uploads: Upload[]) => {
      const job = uploadNow(uploads);
      inFlight.current.add(job);
      void job.finally(() => inFlight.current.delete(job));
      return job;
    },
    [uploadNow],
  );

  /** Completes when every upload started so far has settled. */
  const settled = useCallback(async () => {
    await Promise.allSettled([...inFlight.current]);
  }, []);

  /** Files chosen, pasted or dropped; pasted images get their "粘贴-HHMMSS" names. */
  const uploadFiles = useCallback(
    (files: File[]) => {
      const now = new Date();
      return upload(
        files.map((file, index) => ({
          name: attachmentName(file.name, index, files.length, now),
          bytes: file,
          preview: file.type.startsWith("image/") && typeof URL.createObjectURL === "function" ? URL.createObjectURL(file) : undefined,
        })),
      );
    },
    [upload],
  );

  /** Images of pasted HTML: data: sources are decoded here; blob: ones only when the clipboard carried their files. */
  const uploadPastedImages = useCallback(
    (images: PastedImage[], files: File[]) => {
      const now = new Date();
      const items: Upload[] = [];
      let blobIndex = 0;
      images.forEach((image, index) => {
        if (image.src.startsWith("blob:")) {
          const file = files[blobIndex++];
          if (file) items.push({ name: attachmentName(file.name || "image.png", index, images.length, now), bytes: file });
          return;
        }
        const decoded = dataUrlBytes(image.src);
        if (!decoded) return;
        const bytes = new Uint8Array(decoded.bytes).buffer as ArrayBuffer;
        items.push({ name: attachmentName(`image.${imageExtension(decoded.type)}`, index, images.length, now), bytes });
      });
      return upload(items);
    },
    [upload],
  );

  return { uploading: running > 0, previews, upload, uploadFiles, uploadPastedImages, settled };
}
