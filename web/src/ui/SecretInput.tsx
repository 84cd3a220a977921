// The one field for anything secret a user types: keys, header values, pasted
// sign-in codes. It is a password field that React never controls, so the
// text lives only in the element's `value` property and never becomes an
// attribute (which selectors, the inspector and DOM snapshots would read).
import { forwardRef, useImperativeHandle, useLayoutEffect, useRef, type InputHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { Input, Textarea } from "./Input";

export interface SecretInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "type" | "onChange"> {
  /** What the field holds; written to the element's property whenever it differs (empty clears it). */
  value: string;
  onValueChange(value: string): void;
  /** Shows the text instead of dots, for an address that may carry a password. */
  shown?: boolean;
}

export const SecretInput = forwardRef<HTMLInputElement | null, SecretInputProps>(function SecretInput({ value, onValueChange, shown = false, ...rest }, ref) {
  const element = useRef<HTMLInputElement | null>(null);
  useImperativeHandle<HTMLInputElement | null, HTMLInputElement | null>(ref, () => element.current, []);
  useLayoutEffect(() => {
    if (element.current && element.current.value !== value) element.current.value = value;
  }, [value]);
  return (
    <Input
      ref={element}
      type={shown ? "text" : "password"}
      autoComplete="off"
      autoCapitalize="off"
      autoCorrect="off"
      spellCheck={false}
      {...rest}
      onChange={(event) => onValueChange(event.target.value)}
    />
  );
});

export interface SecretTextareaProps extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "defaultValue" | "onChange"> {
  /** What the field holds; written to the element's property whenever it differs. */
  value: string;
  onValueChange(value: string): void;
}

/**
 * A text area for lines that may hold secrets (arguments, a configuration with
 * keys), shown as typed: React never controls it, so the text is neither an
 * attribute nor the element's text content.
 */
export function SecretTextarea({ value, onValueChange, ...rest }: SecretTextareaProps) {
  const element = useRef<HTMLTextAreaElement | null>(null);
  useLayoutEffect(() => {
    if (element.current && element.current.value !== value) element.current.value = value;
  }, [value]);
  return <Textarea ref={element} autoComplete="off" spellCheck={false} {...rest} onChange={(event) => onValueChange(event.target.value)} />;
}

const HIDDEN = "••••";

/**
 * Hides every secret in a text the service sent back (an error that echoes
 * what it refused). A secret counts without its edge white space, whatever
 * its length; longer ones go first, so one that contains another is hidden whole.
 */
export function redactSecrets(text: string, secrets: Iterable<string | null | undefined>): string {
  const list = [...new Set([...secrets].flatMap((s) => (typeof s === "string" && s.trim() !== "" ? [s.trim()] : [])))].sort((a, b) => b.length - a.length);
  let out = text;
  for (const secret of list) out = out.split(secret).join(HIDDEN);
  return out;
}
